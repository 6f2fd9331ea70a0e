#pragma once

// One visitor out of several lambdas, for std::visit over a variant.

namespace mireloft {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace mireloft
