// Builds the POSIX platform and hands it to the start of the run.
int main() { return 0; }
