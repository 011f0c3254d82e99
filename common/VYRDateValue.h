#pragma once
// A calendar date packed into one integer (day | month << 5 | year << 9), so that ordering the
// integers orders the dates. The rule list uses it to compare a rule's last valid day with today.

#include "platform/win32/WinTypes.h"

class CVYRDateValue
{
public:
    CVYRDateValue(int day, int month, int year);
    virtual ~CVYRDateValue() = default;

    // The date that the given point in time (seconds since 1 January 1970 UTC) has in the local
    // time zone.
    static CVYRDateValue FromLocalTime(LONGLONG secondsSinceEpoch);

    bool IsLaterThan(const CVYRDateValue& other) const { return m_value > other.m_value; }
    LONG GetValue() const { return m_value; }

private:
    LONG m_value;
};
