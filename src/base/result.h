/*
 * Result<T, E> holds either a value (variant index 0) or an error (index 1). An Err wrapper marks
 * the error side, so the two stay apart even when T and E are the same type, as in
 * Result<std::string> built from Err<std::string>. Accessors check which side is held only by
 * assert. The void specialization keeps a flag beside a default-constructed error.
 */
#pragma once
// A value or an error, shaped like std::expected so that a later switch is mechanical.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace teskan {

template <class E> class Err {
  public:
    explicit Err(E error) : m_error(std::move(error)) {}
    E& error() & { return m_error; }
    E&& error() && { return std::move(m_error); }

  private:
    E m_error;
};

// Lets Err(rc) with an int deduce Err<int>, which spawn_thread returns as the error of
// Result<Thread, int>.
template <class E> Err(E) -> Err<E>;
// A string literal passed to Err would deduce Err<const char*>; this gives Err<std::string>, the
// default error type, directly.
inline Err<std::string> err(const char* text) {
    return Err<std::string>(text);
}

template <class T, class E = std::string> class [[nodiscard]] Result {
  public:
    using value_type = T;
    using error_type = E;

    // Never for another Result: Result<bool> would otherwise take a copy of one through its
    // explicit operator bool and turn an error into a value.
    template <class U = T>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Result>)
        Result(U&& value)
        : m_data(std::in_place_index<0>, std::forward<U>(value)) {}
    // Accepts Err<G> for any G that E can be built from, moving the payload into the error slot.
    template <class G>
    requires std::is_constructible_v<E, G&&> Result(Err<G> error)
        : m_data(std::in_place_index<1>, std::move(error).error()) {}

    bool has_value() const { return m_data.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // The comma operator runs the assert before std::get; with asserts disabled, std::get on the
    // wrong alternative throws std::bad_variant_access.
    T& value() & { return assert(has_value()), std::get<0>(m_data); }
    const T& value() const& { return assert(has_value()), std::get<0>(m_data); }
    T&& value() && { return assert(has_value()), std::get<0>(std::move(m_data)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return assert(!has_value()), std::get<1>(m_data); }
    const E& error() const& { return assert(!has_value()), std::get<1>(m_data); }
    E&& error() && { return assert(!has_value()), std::get<1>(std::move(m_data)); }

  private:
    std::variant<T, E> m_data;
};

template <class E> class [[nodiscard]] Result<void, E> {
  public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G>
    requires std::is_constructible_v<E, G&&> Result(Err<G> error)
        : m_error(std::move(error).error()), m_failed(true) {}

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    E& error() & { return assert(m_failed), m_error; }
    const E& error() const& { return assert(m_failed), m_error; }
    E&& error() && { return assert(m_failed), std::move(m_error); }

  private:
    E m_error{};
    bool m_failed = false;
};

} // namespace teskan
