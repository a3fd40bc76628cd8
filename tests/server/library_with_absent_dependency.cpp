// Loads only where its dependency can be found; the tests copy it without that dependency.
int corvane_absent_dependency_value();
int corvane_dependent_value() { return corvane_absent_dependency_value(); }
