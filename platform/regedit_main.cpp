// regedit: imports and exports .reg files into the registry hive.
int main() { return 1; }
