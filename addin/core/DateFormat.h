#pragma once

class ZorvelString;

// The four fixed text forms of a time value (milliseconds since 1970 UTC).
enum DateFormatForm : int {
    kDateFormatDateTimeDashed = 0,  // YYYY-MM-DD-hh-mm-ss (UTC)
    kDateFormatDate = 1,            // YYYY-MM-DD (UTC)
    kDateFormatTime = 2,            // hh:mm:ss (UTC)
    kDateFormatLocalLong = 3,       // Thu Jan 1 01:00:00 GMT+0100 1970 (local)
};

// Replaces the string with the form of the time; an invalid time appends "Invalid Date" instead,
// an unknown form is an assertion failure and leaves the string as it is.
void DateFormat(ZorvelString& out, int form, double time);
