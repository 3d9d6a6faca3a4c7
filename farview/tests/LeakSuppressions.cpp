// The font library keeps a cache for the life of the process that the leak
// checker would otherwise report at exit of every test that shows a widget.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}
