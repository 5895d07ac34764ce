.abc 0.6886
.string ""
.string "z\x00\x00\x00\xFF\xFF\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00 \x00\x00\x00\x00\x15\x1A\n\x00\x08D\x00\x00\x00\x00\x00\x00*\t\t\t\t\t\x01\xF7\xF6\xF6\xF6\xFF\x00\x00\x00"
.string ""
.string ""
.string ""
.string ""
.string "\x0F\t\t\t\t\x12\x12\x12\x12\x12\x12\x12\x12\x12\x12"
.string "\x12\x12\x12\x12\x12\x12\t\t\t\t\t\x0F\x0F\x07\x07\x00\n\x00"
.string ""
.string ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,"
.string ",,,,,,,,,],,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,"
.string ",,\x00\x00\x00\x00\xFF\xFF\u{F659}\x99\x99\x99\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x00\n\x00\x00'\x00\x00"
.string ""
.string ""
.string ""
.string ""
.string "\x00\x00\x00\n\x00\x00\x00\x00\x00\x00\x00\x00\x0E\xB9\xB9\xB9\x00\x00\x00\t\t\t\t\t\t\t\x0F\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
.string "\t\t\t\t`\t\t\t\t"
.string "\t\t\t\t\t\t\t\t\t"
.string "\t\t\t\t\t\t\t\t\t"
.string "\t\x0F\x0F\x07\x07\x00\n\x00\x00"
.string ""
.string "\x14\x14\xDA\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00set2\x00\x00"
.string ""
.string ""
.string ""
.string "\x00\x00"
.string ""
.string ""
.string ""
.string ""
.string "\x00"
.string ""
.string ""
.string ""
.string "\x05\x00\x00\x00\x00"
.string ""
.string ""
.string ""
.nsset set1 {}
.nsset set2 {}
.nsset set3 {}
.nsset set4 {}
.nsset set5 {}
.nsset set6 {#0, #0}
.nsset set7 {}
.nsset set8 {}
.nsset set9 {}
.method m0 ()
