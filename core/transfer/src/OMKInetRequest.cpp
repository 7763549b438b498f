/*
 * Turns a parsed URL and a set of headers into the text of one HTTP request. The constructor puts
 * in the standard headers, and setHeader adds others but cannot replace one that is there. The
 * first buildText call fixes the text, so headers have to be set before it.
 */
#include "OMKInetRequest.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr std::array<std::string_view, 3> kContentTypes{"text/html; charset=UTF-8",
                                                         "application/x-www-form-urlencoded",
                                                         "multipart/form-data"};
constexpr std::string_view kUserAgent = "Ommica/1.0 (\"OMK_OS\"; ko-KR)";

}  // namespace

bool OMKInetRequest::NoCaseLess::operator()(const std::string &a, const std::string &b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // The casts matter because tolower is undefined for negative char values. "Host" and "HOST"
    // compare equal and share one map entry.
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

OMKInetRequest::OMKInetRequest(std::string_view url, int method, int contentType)
    : m_url(OMKInetURL::parse(url)), m_method(method), m_contentType(contentType) {
  // An unknown content type gets no header here, and buildText later answers it with an empty
  // text.
  if (contentType >= 0 && contentType < static_cast<int>(kContentTypes.size())) {
    setHeader("Content-Type", kContentTypes[static_cast<size_t>(contentType)]);
  }
  setHeader("User-Agent", kUserAgent);
  setHeader("Keep-alive", "*");
  std::string host = m_url.host;
  if (m_url.port != 80) host += ":" + std::to_string(m_url.port);
  setHeader("Host", host);
}

int OMKInetRequest::setHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return -1;
  // emplace leaves an existing entry alone, and the result is still 0, so a return of 0 does not
  // prove the value was taken.
  m_headers.emplace(std::string(name), std::string(value));
  return 0;
}

const std::string &OMKInetRequest::buildText() {
  if (m_built) return m_text;
  // Set before the pair is checked, so an unsupported pair is remembered as an empty text too.
  m_built = true;
  const bool get = m_method == kGet && m_contentType == kTextHtml;
  const bool post = m_method == kPost && (m_contentType == kFormUrlEncoded || m_contentType == kMultipart);
  if (!get && !post) return m_text;

  // The slash is written here because the URL parser cuts it off the path.
  std::string text = get ? "GET /" : "POST /";
  text += m_url.path;
  if (!m_url.parameters.empty()) text += ";" + m_url.parameters;
  if (get && !m_url.query.empty()) text += "?" + m_url.query;
  if (!m_url.fragment.empty()) text += "#" + m_url.fragment;
  text += " HTTP/1.1";
  for (const auto &[name, value] : m_headers) text += "\r\n" + name + ": " + value;
  text += "\r\nContent-Length: " + std::to_string(m_url.query.size()) + "\r\n\r\n";
  // A POST carries the query as its body: "a=1&b=2" is sent after the empty line with
  // Content-Length 7.
  if (post) text += m_url.query;
  m_text = std::move(text);
  return m_text;
}
