// Linked into Nelvora.exe only, to keep it small (bench/size.sh).
//
// The standard exceptions (std::runtime_error and the ones the library
// throws itself) keep their message in libstdc++'s old copy-on-write string.
// The static libstdc++ holds every member of that string in one object file,
// and the linker cannot drop the unused parts of an object whose unwind
// tables it must keep: the first exception drew 32 KiB of string code into
// the exe, and std::random_device's with it. The seven members the exception
// classes call are instantiated here from the same headers, so the linker has
// them before it reaches that object and leaves it out. Should a later
// libstdc++ call one more, the object simply comes back; nothing breaks.
#define _GLIBCXX_USE_CXX11_ABI 0
#include <string>

template char* std::string::_S_construct(size_type, char, const allocator_type&);
template std::string::_Rep* std::string::_Rep::_S_create(size_type, size_type, const allocator_type&);
template char* std::string::_Rep::_M_clone(const allocator_type&, size_type);
template void std::string::_Rep::_M_dispose(const allocator_type&);
template void std::string::_Rep::_M_destroy(const allocator_type&);
template void std::string::swap(std::string&);
template std::string& std::string::assign(const std::string&);
