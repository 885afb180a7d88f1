/*
 * Looks up query parameters and headers, and resolves paths against the route table's maps of
 * fixed answers, pages, body handlers and prefixes.
 */
#include "http/http_types.h"

#include "text/unicode.h"

namespace vantrel::service {

std::string HttpRequest::Param(std::string_view name) const {
  const auto found = query.find(std::string(name));
  return found == query.end() ? std::string() : found->second;
}

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Returns the first header with a matching name, so the later values of a repeated header are
    // never reached.
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return {};
}

const HttpResponse* RouteTable::FindFixed(const std::string& path) const {
  const auto found = fixed_.find(path);
  return found == fixed_.end() ? nullptr : &found->second;
}

const PageHandler* RouteTable::FindGet(const std::string& path) const {
  if (const auto found = pages_.find(path); found != pages_.end()) return &found->second;
  for (const auto& [prefix, handler] : prefixes_) {
    // The path must be longer than the prefix, so "/drivers/" itself is served only by an exact
    // page. Prefixes are tried in sorted order, so of two nested prefixes the shorter one wins.
    if (path.size() > prefix.size() && path.starts_with(prefix)) return &handler;
  }
  return nullptr;
}

const BodyHandler* RouteTable::FindPost(const std::string& path) const {
  const auto found = bodies_.find(path);
  return found == bodies_.end() ? nullptr : &found->second;
}

std::string RouteTable::RouteOf(const std::string& path) const {
  if (fixed_.contains(path) || pages_.contains(path) || bodies_.contains(path)) return path;
  for (const auto& [prefix, handler] : prefixes_) {
    if (path.size() > prefix.size() && path.starts_with(prefix)) return prefix;
  }
  return "other";
}

std::string RouteTable::Allowed(const std::string& path) const {
  // Example: a path with a page and a body handler gives "GET, HEAD, POST", and one with only a
  // body handler gives "POST". Prefix matches count for GET, but POST needs an exact path.
  std::string methods = FindFixed(path) != nullptr || FindGet(path) != nullptr ? "GET, HEAD" : "";
  if (bodies_.contains(path)) methods += methods.empty() ? "POST" : ", POST";
  return methods;
}

}  // namespace vantrel::service
