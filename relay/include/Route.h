// Which of the relay's paths a request path names. The certificate and service paths may carry
// an extension the page chose (".jsp", ".do", ...) and sit under a base path.
#pragma once

#include <string_view>

namespace omk::relay {

enum class Route { None, Certificate, Service, Health };

Route routeOf(std::string_view path, std::string_view basePath);

}  // namespace omk::relay
