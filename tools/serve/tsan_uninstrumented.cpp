// Built into sdtcard under ThreadSanitizer only. Debian's cpp-httplib is a shared library
// built without it: the library's own synchronisation (its thread pool, its function-local
// statics) is invisible to the sanitizer, which then reports the accesses it does see,
// through the memcpy and memcmp it intercepts, as races. Those calls from that library are
// not watched; every access of this program's own code still is.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libcpp-httplib.so\n";
}
