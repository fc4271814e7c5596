#pragma once
// The line a server prints once a minute: "summary name=N ...", with what each running count
// grew by since the last line, then the sizes of its tables as they are.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

class CSummaryLine {
  public:
    using Fields = std::initializer_list<std::pair<const char*, uint64_t>>;

    std::string Make(Fields totals, Fields sizes);

  private:
    std::map<std::string, uint64_t> m_last;
};
