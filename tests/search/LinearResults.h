/*
 * Takes search results one at a time, joins each to the group that has its content hash and size,
 * and keeps the groups, and the sources inside each, in the order of the current sort mode. A
 * joined group is taken out of the vector, given the new source and put back by the same walk that
 * places a new group, so it moves to where its changed state belongs. The mode and switches are
 * plain fields read at each insertion. Changing one leaves the present order alone until Resort
 * replays the insertions, and the walks rely on a list already ordered under the current settings.
 */
#pragma once
// A plain reference of the result list: groups in a vector, every join and every insertion a
// walk from the front that stops at the first element the order's rule names. The real model
// must give the same groups, sources and order on any input.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/IncompleteName.h"
#include "core/Util.h"
#include "net/SearchResult.h"
#include "search/SearchFilters.h"

struct LinearSource {
    std::string path, network, user, availabilityText;
    uint32_t availableSize = 0, frequency = 0, duration = 0, address = 0;
    uint16_t bitrate = 0, connectionClass = 0, ping = 0;
    // Values below 9001 enter the group's queues; 9001 and above stay out of them.
    uint32_t value = 9001;
};

// The counters come in slow and fast pairs, the odd index being fast: 0 and 1 for Tulgo sources
// with a value of 9001 or more, 4 and 5 for those below it, 2 and 3 for the rest. The queues hold
// the four smallest in rising order, 9999 marking an empty place. A group must have a source
// before it is compared, since the order rules read sources[0].
struct LinearGroup {
    ContentHash hash{};
    uint32_t size = 0;
    std::vector<LinearSource> sources;
    std::array<uint32_t, 6> counters{};
    uint32_t cls = 0;
    std::array<uint32_t, 4> queues{9999, 9999, 9999, 9999};
    bool expanded = false;
};

class LinearResults {
  public:
    // 0 to 8 pick the key and 100 to 108 the same key the other way round; any other mode puts
    // each insertion at the front.
    uint32_t mode = 0;
    bool onTop = false, statusSort = false, fullPaths = false, pingMode = false;
    // Zero turns either check off; both apply in Add and not to what is already listed.
    uint32_t hashSize = 0, filter = 0;
    bool collapsed = true;
    std::vector<LinearGroup> groups;

    // The truncated average of the pings from 1 to 1999. Slower ones matter only when there are
    // none of those: 100, 201 and 2500 give 150, 2500 alone gives 2000, and 0 or 0xffff alone give
    // 0.
    static uint16_t Ping(const LinearGroup& g) {
        uint32_t sum = 0, n = 0;
        bool other = false;
        for (const auto& s : g.sources) {
            if (s.ping >= 1 && s.ping < 2000) sum += s.ping, ++n;
            if (s.ping >= 2000 && s.ping <= 65279) other = true;
        }
        return n ? static_cast<uint16_t>(sum / n) : other ? 2000 : 0;
    }

    bool Add(const SearchResult& r) {
        if (hashSize && r.size != hashSize) return false;
        if (filter && !FileTypeFilterAccepts(filter, r.path, r.size, r.bitrate)) return false;
        LinearGroup g;
        bool found = false;
        // Results with a null hash never join, so each gets a group of its own.
        if (!IsNullHash(r.contentHash)) {
            for (size_t i = 0; i < groups.size(); ++i) {
                if (!HashEquals(false, groups[i].hash, r.contentHash) || groups[i].size != r.size)
                    continue;
                // A group takes at most two sources from one address. The refusal comes before the
                // group is moved out, so it leaves the list unchanged.
                int same = 0;
                for (const auto& s : groups[i].sources) same += s.address == r.address;
                if (same >= 2) return false;
                g = std::move(groups[i]);
                groups.erase(groups.begin() + static_cast<long>(i));
                found = true;
                break;
            }
        }
        if (!found) {
            g.hash = r.contentHash;
            g.size = r.size;
            g.expanded = !collapsed;
        }
        // Filled by position, so this must follow the field order of LinearSource; ping and value
        // keep their defaults of 0 and 9001.
        LinearSource s{r.path,      r.network,  r.user,    r.availabilityText, r.availableSize,
                       r.frequency, r.duration, r.address, r.bitrate,          r.connectionClass};
        if (pingMode) {
            s.ping = 0xffff;
            bool copied = false;
            // The first listed source at the same address gives its ping, whatever it is. A joined
            // group is already out of the vector here, so its own sources are not searched.
            for (const auto& og : groups) {
                for (const auto& os : og.sources)
                    if (os.address == s.address) {
                        s.ping = os.ping;
                        copied = true;
                        break;
                    }
                if (copied) break;
            }
        }
        if (!s.availabilityText.empty()) {
            s.value = static_cast<uint32_t>(std::atoi(s.availabilityText.c_str()));
            // A reported 9001 becomes 9002, which keeps it apart from the 9001 of a source without
            // a usable text.
            if (s.value >= 9001) s.value += 1;
        }
        const bool fast = s.connectionClass >= 7;
        if (s.network.rfind("Tulgo", 0) == 0 && !s.availabilityText.empty()) {
            if (s.value >= 9001)
                g.counters[fast ? 1 : 0]++;
            else
                g.counters[fast ? 5 : 4]++;
        } else {
            // Resetting the value keeps this source out of the queues and out of the ordering by
            // reported value.
            s.value = 9001;
            g.counters[fast ? 3 : 2]++;
        }
        g.size = std::max(g.size, r.size);
        uint32_t total = 0;
        for (auto c : g.counters) total += c;
        // Bit 1 says that counter 0 or 1 is in use, bit 0 that the group has two or more sources.
        // A lone source in counter 4 gives 0, two there give 1, and one each in counters 0 and 4
        // give 3.
        g.cls = (g.counters[0] + g.counters[1] ? 2 : 0) + (total >= 2 ? 1 : 0);
        // The source goes in first, because placing the group reads its first source and its
        // queues.
        InsertSource(g, s);
        InsertGroup(std::move(g));
        return true;
    }

    void Resort() {
        std::vector<LinearGroup> old = std::move(groups);
        groups.clear();
        for (auto& g : old) {
            // InsertSource fills the queues again, so old entries would count twice. The counters
            // and class do not depend on the order and stay.
            g.queues = {9999, 9999, 9999, 9999};
            std::vector<LinearSource> sources = std::move(g.sources);
            g.sources.clear();
            for (auto& s : sources) InsertSource(g, s);
            InsertGroup(std::move(g));
        }
    }

  private:
    std::string Clean(const LinearSource& s) const {
        return CleanIncompleteName(fullPaths ? std::string(s.path)
                                             : std::string(NameOfPath(s.path)));
    }
    static int Cmp(const std::string& a, const std::string& b) { return CompareAsciiNoCase(a, b); }
    // Compares leading characters, not numbers: "8500" and "9000" give 0, "9001" gives 1, "7999"
    // and an empty text give 2.
    static int Rank(const std::string& t) {
        if (t.rfind("8", 0) == 0 || t.rfind("9000", 0) == 0) return 0;
        if (t.rfind("9001", 0) == 0) return 1;
        return 2;
    }
    // A ping of 0 ranks with 0xffff, so hosts without a value sort as the slowest.
    static uint32_t P(uint32_t p) { return p ? p : 0xffff; }

    void InsertSource(LinearGroup& g, const LinearSource& x) {
        if (x.value < 9001) {
            // Value 8995 gives 5, which turns 3, 8, 9999, 9999 into 3, 5, 8, 9999. The largest
            // falls off the end, and a number above all four is not kept.
            uint32_t q = 9000 - x.value;
            for (int i = 0; i < 4; ++i)
                if (g.queues[i] >= q) {
                    for (int j = 3; j > i; --j) g.queues[j] = g.queues[j - 1];
                    g.queues[i] = q;
                    break;
                }
        }
        auto& list = g.sources;
        size_t i = 0;
        const bool known = mode <= 8 || (mode >= 100 && mode <= 108);
        for (; known && i < list.size(); ++i) {
            const LinearSource& s = list[i];
            bool stop = false;
            switch (mode) {
                case 0:
                    stop = Cmp(Clean(s), Clean(x)) > 0;
                    break;
                case 100:
                    stop = Cmp(Clean(s), Clean(x)) < 0;
                    break;
                case 1:
                    stop = s.availableSize < x.availableSize;
                    break;
                case 101:
                    stop = s.availableSize > x.availableSize;
                    break;
                case 2:
                    stop = s.duration < x.duration;
                    break;
                case 102:
                    stop = s.duration > x.duration;
                    break;
                case 3:
                    stop = s.bitrate < x.bitrate;
                    break;
                case 103:
                    stop = s.bitrate > x.bitrate;
                    break;
                case 4:
                    stop = s.frequency < x.frequency;
                    break;
                case 104:
                    stop = s.frequency > x.frequency;
                    break;
                case 5:
                    stop = Cmp(s.user, x.user) < 0;
                    break;
                case 105:
                    stop = Cmp(s.user, x.user) > 0;
                    break;
                case 6:
                    stop = s.connectionClass < x.connectionClass;
                    break;
                case 106:
                    stop = s.connectionClass > x.connectionClass;
                    break;
                case 7:
                    stop = P(s.ping) > P(x.ping);
                    break;
                case 107:
                    stop = P(s.ping) < P(x.ping);
                    break;
                case 8:
                    // Equal ranks stop the walk here, so a new source goes before its equals,
                    // where the strict comparisons put it behind them. A Resort therefore reverses
                    // sources of equal rank.
                    stop = statusSort ? Rank(s.availabilityText) <= Rank(x.availabilityText)
                                      : Cmp(s.availabilityText, x.availabilityText) < 0;
                    break;
                case 108:
                    stop = statusSort ? Rank(s.availabilityText) >= Rank(x.availabilityText)
                                      : Cmp(s.availabilityText, x.availabilityText) > 0;
                    break;
                default:
                    break;
            }
            if (stop) break;
        }
        list.insert(list.begin() + static_cast<long>(i), x);
    }

    static uint32_t Total(const LinearGroup& g) {
        uint32_t t = 0;
        for (auto c : g.counters) t += c;
        return t;
    }
    static uint32_t Speed(const LinearGroup& g) {
        const auto& c = g.counters;
        // A fast source weighs ten slow ones: two fast and three slow give 23.
        return 10 * (c[1] + c[3] + c[5]) + c[0] + c[2] + c[4];
    }
    static uint32_t Status(const LinearGroup& g) {
        const auto& c = g.counters;
        return 1000 * (c[0] + 10 * c[1]) + 340 * (c[2] + 10 * c[3]) + 3 * c[5] + c[4];
    }

    // The mode's test for an existing group g against the new group x, switch off.
    bool StopsOff(const LinearGroup& g, const LinearGroup& x) const {
        // InsertSource has already ordered the sources, so the first one speaks for its group: in
        // mode 2, the longest.
        const LinearSource &a = g.sources[0], &b = x.sources[0];
        const bool single = x.sources.size() == 1, gSingle = g.sources.size() == 1;
        switch (mode) {
            case 0:
                return Cmp(Clean(a), Clean(b)) > 0;
            case 100:
                return Cmp(Clean(a), Clean(b)) < 0;
            case 1:
                return g.size < x.size;
            case 101:
                return g.size > x.size;
            case 2:
                return a.duration < b.duration;
            case 102:
                return a.duration > b.duration;
            case 3:
                return a.bitrate < b.bitrate;
            case 103:
                return a.bitrate > b.bitrate;
            case 4:
                return a.frequency < b.frequency;
            case 104:
                return a.frequency > b.frequency;
            case 5:
                // Groups with several sources come first, the largest leading, then single ones by
                // rising user name. Mode 105 turns both parts and their sequence round.
                return single ? gSingle && Cmp(a.user, b.user) > 0 : Total(g) < x.sources.size();
            case 105:
                return single ? !gSingle || Cmp(a.user, b.user) < 0 : Total(g) > x.sources.size();
            case 6:
                // A new group of several is weighed against single ones too: two slow sources,
                // speed 2, walk past a single fast one at 10.
                return single ? gSingle && a.connectionClass < b.connectionClass
                              : Speed(g) < Speed(x);
            case 106:
                return single ? !gSingle || a.connectionClass > b.connectionClass
                              : Speed(g) > Speed(x);
            case 7:
                return P(Ping(g)) > P(Ping(x));
            case 107:
                return P(Ping(g)) < P(Ping(x));
            case 8:
                return single ? gSingle && a.value < b.value : gSingle || Status(g) < Status(x);
            case 108:
                return single ? !gSingle || a.value > b.value : !gSingle && Status(g) > Status(x);
            default:
                return true;
        }
    }

    // Within one class, switch on.
    bool StopsOn(const LinearGroup& g, const LinearGroup& x) const {
        const LinearSource &a = g.sources[0], &b = x.sources[0];
        // InsertGroup calls this only for equal classes, so the bit read from x holds for g as
        // well.
        const bool multi = x.cls & 1;
        switch (mode) {
            case 5:
                return multi ? Total(g) < Total(x) : Cmp(a.user, b.user) > 0;
            case 105:
                return multi ? Total(g) > Total(x) : Cmp(a.user, b.user) < 0;
            case 6:
                return multi ? Speed(g) < Speed(x) : a.connectionClass < b.connectionClass;
            case 106:
                return multi ? Speed(g) > Speed(x) : a.connectionClass > b.connectionClass;
            case 8:
                // In class 1 the shortest queue leads: values 8998 and 8995 give queues 2 and 5,
                // in that order. A group with no queue has 9999 and goes behind them.
                return x.cls == 3   ? Status(g) < Status(x)
                       : x.cls == 1 ? g.queues[0] > x.queues[0]
                                    : a.value < b.value;
            case 108:
                return x.cls == 3   ? Status(g) > Status(x)
                       : x.cls == 1 ? g.queues[0] < x.queues[0]
                                    : a.value > b.value;
            default:
                return StopsOff(g, x);
        }
    }

    void InsertGroup(LinearGroup x) {
        size_t i = 0;
        const bool known = mode <= 8 || (mode >= 100 && mode <= 108);
        for (; known && i < groups.size(); ++i) {
            const LinearGroup& g = groups[i];
            if (onTop) {
                // Higher classes stay in front in the reversed modes too; the mode's rule decides
                // only within a class.
                if (g.cls > x.cls) continue;
                if (g.cls < x.cls) break;
                if (StopsOn(g, x)) break;
            } else if (StopsOff(g, x)) {
                break;
            }
        }
        groups.insert(groups.begin() + static_cast<long>(i), std::move(x));
    }
};
