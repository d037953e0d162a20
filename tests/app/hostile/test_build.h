// What kind of build the tests run in: sanitizer builds run many times
// slower and keep shadow memory, so the heavy cases scale down there.
#pragma once

namespace kivo::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif
#else
inline constexpr bool sanitizedBuild = false;
#endif

// normal in an ordinary build, sanitized under a sanitizer.
template <class T>
constexpr T scaled(T normal, T sanitized) {
    return sanitizedBuild ? sanitized : normal;
}

}  // namespace kivo::test
