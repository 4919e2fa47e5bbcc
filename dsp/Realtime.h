#pragma once

/** Marks a function that runs on the audio thread and must never block: no allocation, no lock,
    no system call. Under RealtimeSanitizer (clang 20 or later, -fsanitize=realtime) every call
    that could block, made while such a function runs, is reported; elsewhere it says nothing.
    Place it after the parameter list (and noexcept), on the declaration and the definition. */
#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define OXLADE_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#ifndef OXLADE_NONBLOCKING
#define OXLADE_NONBLOCKING
#endif
