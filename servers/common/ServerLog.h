#pragma once
// What a server prints: one line per exchange with --verbose, and whatever it must always say
// (its ports once it is ready, a summary a minute, why it stops). Each line goes out at once, so
// a journal or a test reading the output sees it while the program runs.
#include <cstdint>
#include <functional>
#include <string>

class CServerLog {
  public:
    using Sink = std::function<void(const std::string& line)>;

    // The sink gets each line without its line end; stdout without one.
    explicit CServerLog(bool verbose, Sink sink = {});

    bool Verbose() const { return m_verbose; }
    // A line about one exchange, made and printed only with --verbose: a flood costs no text.
    template <class MakeLine>
    void Exchange(MakeLine makeLine) const {
        if (m_verbose) Line(makeLine());
    }
    void Line(const std::string& line) const;

  private:
    bool m_verbose;
    Sink m_sink;
};

// "a.b.c.d:port" of a network-order address.
std::string At(uint32_t ipNet, uint16_t port);
