#pragma once
// One visitor out of several lambdas, for std::visit over an error's variants.

namespace kx4800::drivers {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace kx4800::drivers
