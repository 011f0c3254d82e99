#include "common/VYRDateValue.h"

#include <ctime>

CVYRDateValue::CVYRDateValue(int day, int month, int year) : m_value(day | (month << 5) | (year << 9)) {}

CVYRDateValue CVYRDateValue::FromLocalTime(LONGLONG secondsSinceEpoch)
{
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr)
        return CVYRDateValue(0, 0, 0); // out of the calendar's range: earlier than every real date
    return CVYRDateValue(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
}
