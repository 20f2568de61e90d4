#pragma once

// The one name generator of the parameterized tests, for INSTANTIATE_TEST_SUITE_P:
// a case is named by its parameter's `name` field, a string by itself, an enum
// by the TestNameOf overload declared beside it, and a tuple by the names of
// its parts joined by "_".

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace test_support {

namespace param_name_detail {

template <typename T, typename = void>
struct HasNameField : std::false_type {};
template <typename T>
struct HasNameField<T, std::void_t<decltype(std::declval<const T&>().name)>> : std::true_type {};

template <typename T>
struct IsTuple : std::false_type {};
template <typename... Parts>
struct IsTuple<std::tuple<Parts...>> : std::true_type {};

}  // namespace param_name_detail

template <typename T>
std::string NameOfParam(const T& param) {
  if constexpr (param_name_detail::HasNameField<T>::value) {
    return param.name;
  } else if constexpr (std::is_convertible_v<const T&, std::string>) {
    return param;
  } else if constexpr (param_name_detail::IsTuple<T>::value) {
    return std::apply(
        [](const auto&... parts) {
          std::string joined;
          ((joined += (joined.empty() ? "" : "_") + NameOfParam(parts)), ...);
          return joined;
        },
        param);
  } else {
    return TestNameOf(param);  // found beside the parameter's type
  }
}

struct ParamName {
  template <typename T>
  std::string operator()(const testing::TestParamInfo<T>& info) const {
    return NameOfParam(info.param);
  }
};

}  // namespace test_support
