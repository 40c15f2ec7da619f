// Result<T>: an operation's value or the ManagerError that stopped it.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace vq {

struct ManagerError;

// Holds either a T or an E. Errors are moved up unchanged, never thrown.
template <class T, class E>
class [[nodiscard]] BasicResult {
 public:
  BasicResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  BasicResult(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// Void results: success carries nothing.
struct Ok {};

template <class T>
using Result = BasicResult<T, ManagerError>;
using Status = BasicResult<Ok, ManagerError>;

}  // namespace vq

// Propagates the error of an expression that yields a Result-like value.
#define VQ_TRY(expr)                            \
  do {                                          \
    auto vq_try_result_ = (expr);               \
    if (!vq_try_result_.ok()) {                 \
      return std::move(vq_try_result_).error(); \
    }                                           \
  } while (0)

// Declares `var` from the value of a Result, or returns its error.
#define VQ_TRY_ASSIGN_IMPL(tmp, var, expr)      \
  auto tmp = (expr);                            \
  if (!tmp.ok()) return std::move(tmp).error(); \
  var = std::move(tmp).value()
#define VQ_CONCAT_INNER(a, b) a##b
#define VQ_CONCAT(a, b) VQ_CONCAT_INNER(a, b)
#define VQ_TRY_ASSIGN(var, expr) VQ_TRY_ASSIGN_IMPL(VQ_CONCAT(vq_try_tmp_, __LINE__), var, expr)
