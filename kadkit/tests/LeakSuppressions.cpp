// The system font library keeps a cache for the life of the process, which
// the leak checker of the sanitizer build reports once the file choosers have
// laid out their text. It is not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
