// The settings store: Get and Set, and Load and Save of settings.dat with 10,000 keys.
// The file benchmarks take range(0): memory (1) or the disk (0) for the program folder.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "support/TempDir.h"

namespace {

constexpr int kKeys = 10'000;

std::vector<std::string> Names(int count = kKeys) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("FWDIM_Panel_" + std::to_string(i * 7919));
    return names;
}

void Fill(CSettingsStore& s, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (i % 2)
            s.SetInt(names[i], static_cast<int32_t>(i));
        else
            s.SetString(names[i], "value of setting number " + std::to_string(i));
    }
}

// Calls op(store, name, i) over range(0) filled keys, striding through them.
template <class Op>
void OverKeys(benchmark::State& state, Op op) {
    auto names = Names(static_cast<int>(state.range(0)));
    CSettingsStore s;
    Fill(s, names);
    size_t i = 0;
    for (auto _ : state) {
        op(s, names[i], i);
        i = (i + 4099) % names.size();
    }
    s.Clear();
}

void BM_SettingsGet(benchmark::State& state) {
    OverKeys(state, [](CSettingsStore& s, const std::string& name, size_t) {
        benchmark::DoNotOptimize(s.GetInt(name, 0));
    });
}

void BM_SettingsSet(benchmark::State& state) {
    OverKeys(state, [](CSettingsStore& s, const std::string& name, size_t i) {
        s.SetInt(name, static_cast<int32_t>(i));
    });
}

void BM_SettingsSave(benchmark::State& state) {
    testsupport::TempDir folder(state.range(0) != 0);
    g_programDir = folder.Path() + "/";
    auto names = Names();
    CSettingsStore s;
    Fill(s, names);
    for (auto _ : state)
        if (!s.Save()) state.SkipWithError("save failed");
}

void BM_SettingsLoad(benchmark::State& state) {
    testsupport::TempDir folder(state.range(0) != 0);
    g_programDir = folder.Path() + "/";
    {
        CSettingsStore s;
        Fill(s, Names());
        s.Save();
    }
    for (auto _ : state) {
        CSettingsStore s;
        if (!s.Load()) state.SkipWithError("load failed");
    }
}

}  // namespace

// range(0) keys: the time per call stays flat as the store grows.
BENCHMARK(BM_SettingsGet)->Arg(100)->Arg(kKeys)->Arg(100'000);
BENCHMARK(BM_SettingsSet)->Arg(100)->Arg(kKeys)->Arg(100'000);
BENCHMARK(BM_SettingsSave)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SettingsLoad)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
