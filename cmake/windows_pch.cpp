// The source of the Windows trees' precompiled header (cmake/QvPrecompiledHeaders.cmake): the
// header is built with this library's flags and reused by every other target.
