// A library that loads but does not export the App entry point.
extern "C" __attribute__((visibility("default"))) int some_other_function() {
    return 1;
}
