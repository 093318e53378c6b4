#pragma once

#include <string_view>

namespace corvane {

// The names of the four values each window keeps in the settings key.
struct WindowValueNames {
  std::string_view interface;
  std::string_view portName;
  std::string_view baudRate;
  std::string_view imagePath;
};

inline constexpr WindowValueNames kApplicationValueNames{"app_Interface", "app_Port",
                                                         "app_Baudrate", "app_Path"};
inline constexpr WindowValueNames kBootLoaderValueNames{"loader_Interface", "loader_Port",
                                                        "loader_Baudrate", "loader_Path"};

}  // namespace corvane
