// Figures of the OpenNap servers pane over 10,000 servers in 100 expanded groups: one paint of
// the list scrolled to a different place each time (it asks only the rows in view), and the
// selection's round trip into the network's model and back that brackets every change of rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <random>
#include <string>

#include "opennap/OpenNapGroup.h"
#include "opennap/OpenNapNetwork.h"
#include "opennap/windows/OpenNapServersPane.h"
#include "tests/support/NetFixture.h"

namespace {

void EnsureApp() {
    static int argc = 1;
    static char name[] = "bench_opennap_pane";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

void Fill(COpenNapNetwork& network, int groups, int servers) {
    for (int g = 0; g < groups; ++g) {
        for (int s = 0; s < servers; ++s) {
            OpenNapServerRecord r;
            r.group = "Network " + std::to_string(g);
            r.address = "server" + std::to_string(s) + ".example:8888";
            r.login = "user";
            network.AddServerRecord(r);
        }
        network.Group(static_cast<size_t>(g)).SetExpanded(true);
    }
}

void BM_PanePaint(benchmark::State& state) {
    EnsureApp();
    testsupport::NetFixture net;
    COpenNapNetwork network;
    Fill(network, 100, 100);
    {
        // Shown, but not on a screen.
        QWidget host;
        host.setAttribute(Qt::WA_DontShowOnScreen);
        host.resize(760, 500);
        COpenNapServersPane pane;
        pane.Create(&host);
        pane.resize(760, 500);
        host.show();
        QWidget* viewport = pane.List()->viewport();
        QImage image(viewport->size(), QImage::Format_RGB32);
        std::mt19937 random(5);
        for (auto _ : state) {
            pane.List()->verticalScrollBar()->setValue(
                static_cast<int>(random() % network.GetRowCount()));
            viewport->render(&image);
        }
        state.counters["rows"] = static_cast<double>(network.GetRowCount());
        state.counters["viewport_height"] = viewport->height();
    }
}
BENCHMARK(BM_PanePaint)->Unit(benchmark::kMicrosecond);

void BM_SelectionRoundTrip(benchmark::State& state) {
    EnsureApp();
    testsupport::NetFixture net;
    COpenNapNetwork network;
    Fill(network, 100, 100);
    {
        QWidget host;
        COpenNapServersPane pane;
        pane.Create(&host);
        for (int row = 0; row < 10'100; row += 7) pane.SelectRow(row, true);
        for (auto _ : state) {
            if (state.range(0) != 2) pane.SaveSelection();
            if (state.range(0) != 1) pane.RestoreSelection();
        }
    }
}
// 0 both ways, 1 into the model, 2 back into the list.
BENCHMARK(BM_SelectionRoundTrip)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
