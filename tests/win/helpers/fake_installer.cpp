// A small program that stands in for the installer: the update tests sign it
// in several ways. The tests never start it; if something does, it ends at once.
int main() { return 0; }
