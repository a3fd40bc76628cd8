// Needed by the library that stands for a plug-in whose dependency is gone.
__attribute__((visibility("default"))) int corvane_absent_dependency_value() { return 7; }
