#pragma once
// Days of the Gregorian calendar.

namespace ixan {

// True for a day that exists: year 1 or later, month 1 to 12, day 1 to the month's last
// (29 February only in leap years).
bool isCalendarDay(int year, int month, int day);

}  // namespace ixan
