#pragma once
// The calling thread without the right to raise priorities while the object lives: CAP_SYS_NICE
// taken out of its effective capabilities (it stays permitted, so it comes back) and the process's
// nice limit (RLIMIT_NICE) at 0. Both are put back afterwards.
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

class NoNiceRight {
  public:
    NoNiceRight() {
        getrlimit(RLIMIT_NICE, &m_limit);
        rlimit none = m_limit;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_NICE, &none);
        if (syscall(SYS_capget, &m_header, m_caps) != 0) return;
        m_read = true;
        __user_cap_data_struct without[_LINUX_CAPABILITY_U32S_3];
        for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) without[i] = m_caps[i];
        without[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
        syscall(SYS_capset, &m_header, without);
    }
    ~NoNiceRight() {
        if (m_read) syscall(SYS_capset, &m_header, m_caps);
        setrlimit(RLIMIT_NICE, &m_limit);
    }
    NoNiceRight(const NoNiceRight&) = delete;
    NoNiceRight& operator=(const NoNiceRight&) = delete;

  private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_caps[_LINUX_CAPABILITY_U32S_3]{};
    bool m_read = false;
    rlimit m_limit{};
};

}  // namespace testsupport
