// One HTTP response as the client receives it: the text received so far, the parsed head and the
// extracted body.
#pragma once

#include <map>
#include <string>
#include <string_view>

class OMKInetResponse {
 public:
  // Appends received bytes.
  void append(std::string_view bytes) { m_received.append(bytes); }
  const std::string &received() const { return m_received; }

  // Parses the status line and the header lines of the received text. False, with headerLength()
  // -1, when the text holds no "\r\n\r\n", the status line lacks its two blanks, or a header line
  // has no ":". A repeated header name keeps its first value; names compare exactly.
  bool parseHead();
  int headerLength() const { return m_headerLength; }
  int statusCode() const { return m_statusCode; }
  const std::string &reasonPhrase() const { return m_reasonPhrase; }

  // 0 and the value when a header of exactly this name was received; -1 otherwise.
  int getHeader(std::string_view name, std::string &value) const;

  void setBody(std::string body) { m_body = std::move(body); }
  std::string getBody() const { return m_body; }

 private:
  std::string m_received;
  int m_headerLength = -1;
  int m_statusCode = -1;
  std::string m_reasonPhrase;
  std::map<std::string, std::string, std::less<>> m_headers;
  std::string m_body;
};
