#pragma once

// Where the VM's dates differ from Node 20 on purpose. The Node tables expect the VM's answer
// where a rule says how to get it from Node's, and leave out the times a rule cannot map; the
// rule tables in DateTest.cpp check those cases against the VM's own rules.
//
// Local time:
//  1. A local time in the repeated autumn hour reads as standard time, the later of its two
//     instants; Node takes the earlier (daylight-saving) one. Node's result of a local setter that
//     lands there is moved one hour later (the Node script applies this rule).
//  2. The zone's standard offset is the one of the present moment at every instant, and daylight
//     saving is always one hour: before 1893-04-01 Berlin is at +01:00 (Node: local mean time,
//     +00:53:28), and the double summer time of 1945 and 1947 is +02:00 (Node: +03:00). The Node
//     tables keep Berlin times in 1900-1944 and 1948 on; the rule table checks these instants.
// Text forms:
//  3. The seven forms are the VM's own layouts ("Thu Jan 1 01:00:00 GMT+0100 1970", "Thu Jan 1
//     1970", "01:00:00 GMT+0100", "Thu Jan 1 1970 01:00:00 AM", "Thu Jan 1 1970", "01:00:00 AM",
//     "Thu Jan 1 00:00:00 1970 UTC"); Node's script writes them from Node's own getters, so the
//     fields are Node's and the layout is the VM's. Node's layouts ("Thu Jan 01 1970 01:00:00
//     GMT+0100 (Central European Standard Time)", "Thu, 01 Jan 1970 00:00:00 GMT") are not used.
// Setters:
//  4. A NaN argument makes the date invalid before the later arguments are converted (Node
//     converts them all first); only conversions with side effects could tell, and these tables
//     have none.
//  5. A date setter reads its arguments up to the milliseconds' position, as the time setters do:
//     one after the day that converts to NaN makes the date invalid (Node reads year, month and
//     day only). The Node script applies this rule.
