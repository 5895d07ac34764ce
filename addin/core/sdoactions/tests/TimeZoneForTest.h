#pragma once
// Sets the process's time zone (TZ, which Node reads too) for a test's lifetime and puts the old
// one back.
#include <cstdlib>
#include <ctime>
#include <string>

class TimeZoneForTest {
public:
    explicit TimeZoneForTest(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZoneForTest() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZoneForTest(const TimeZoneForTest&) = delete;
    TimeZoneForTest& operator=(const TimeZoneForTest&) = delete;

private:
    std::string m_old;
    bool m_had = false;
};
