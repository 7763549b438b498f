// One HTTP/1.1 request of the client: the parsed URL, the standard headers and the request text.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "OMKInetURL.h"

class OMKInetRequest {
 public:
  enum Method : int { kGet = 0, kPost = 1 };
  enum ContentType : int { kTextHtml = 0, kFormUrlEncoded = 1, kMultipart = 2 };

  // Parses the URL and inserts Content-Type (choices 0 to 2 only), User-Agent, Keep-alive and Host
  // (the host, then ":" and the port unless the port is 80).
  OMKInetRequest(std::string_view url, int method, int contentType);

  // 0, or -1 for an empty name. A name already present in any letter case keeps its value.
  int setHeader(std::string_view name, std::string_view value);

  // The request line, the headers in the map's order (names compared without regard to case),
  // "Content-Length" of the query and, for a POST, the query as the body. Built once. Only GET
  // with choice 0 and POST with choice 1 or 2 make a request; any other pair gives an empty text.
  const std::string &buildText();

  const OMKInetURL &url() const { return m_url; }

 private:
  struct NoCaseLess {
    bool operator()(const std::string &a, const std::string &b) const;
  };

  OMKInetURL m_url;
  std::map<std::string, std::string, NoCaseLess> m_headers;
  int m_method;
  int m_contentType;
  std::string m_text;
  bool m_built = false;
};
