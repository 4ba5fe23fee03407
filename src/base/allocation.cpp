// The global allocation functions of the shell's programs. Running out of memory is not a panic: the
// failed allocation is reported on standard error ("memory allocation of N bytes failed") and the
// process aborts. Nothing unwinds, so no boundary can turn it into a panic report and exit code 101,
// and nothing that needs memory runs after the failure.
//
// These replace the C++ library's definitions in every program that links teskan_allocation. The
// nothrow forms still answer null, for callers that can do with less (std::stable_sort's buffer).

#include <cstddef>
#include <cstdlib>
#include <new>
#include <unistd.h>

namespace {

// Without allocating: the heap is what just failed.
[[noreturn]] void allocation_failed(std::size_t size) noexcept {
    char digits[24];
    std::size_t start = sizeof digits;
    do {
        digits[--start] = static_cast<char>('0' + size % 10);
        size /= 10;
    } while (size != 0);

    char report[96];
    std::size_t length = 0;
    auto append = [&](const char* text, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            report[length++] = text[i];
    };
    append("memory allocation of ", 21);
    append(digits + start, sizeof digits - start);
    append(" bytes failed\n", 14);

    for (std::size_t written = 0; written < length;) {
        ssize_t n = ::write(STDERR_FILENO, report + written, length - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    std::abort();
}

void* try_allocate(std::size_t size) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}

void* try_allocate_aligned(std::size_t size, std::align_val_t alignment) noexcept {
    std::size_t align = static_cast<std::size_t>(alignment);
    if (align < sizeof(void*)) align = sizeof(void*);
    void* block = nullptr;
    return ::posix_memalign(&block, align, size == 0 ? 1 : size) == 0 ? block : nullptr;
}

void* allocate(std::size_t size) {
    if (void* block = try_allocate(size)) return block;
    allocation_failed(size);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    if (void* block = try_allocate_aligned(size, alignment)) return block;
    allocation_failed(size);
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return try_allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return try_allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return try_allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return try_allocate_aligned(size, alignment);
}

void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
