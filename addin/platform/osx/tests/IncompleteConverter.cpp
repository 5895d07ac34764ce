// A converter plug-in that lacks DeleteOutputFile: loading it must fail.
extern "C" __attribute__((visibility("default"))) int IsPPTXtoPPTSupported() { return 0; }
extern "C" __attribute__((visibility("default"))) bool GetPowerPointVersion(wchar_t*, int, wchar_t*, int) {
    return true;
}
extern "C" __attribute__((visibility("default"))) int ConvertPPTXtoPPT(const wchar_t*, wchar_t*, int*) { return 0; }
