#include "manager/site.h"

#include "core/ascii.h"

const Node* findNode(const Site& site, const FidoAddress& address) {
  for (const Node& node : site.nodeList) {
    if (node.address == address) return &node;
  }
  return nullptr;
}

bool hasSearchArea(const Site& site) {
  for (const AreaEntry& area : site.areaList) {
    if (area.kind != AreaKind::Lock) return true;
  }
  return false;
}

const AliasEntry* findAlias(const Site& site, const char* request) {
  for (const AliasEntry& alias : site.aliasList) {
    if (equalsNoCase(alias.name.c_str(), request)) return &alias;
  }
  return nullptr;
}

const char* resolveAlias(const Site& site, const char* request) {
  const AliasEntry* alias = findAlias(site, request);
  return alias ? alias->target.c_str() : request;
}

bool samePassword(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameCharNoCase(a[i], b[i])) return false;
  }
  return true;
}

bool isFilePassword(const Site& site, const std::string& password) {
  for (const AliasEntry& alias : site.aliasList) {
    if (!alias.password.empty() && samePassword(alias.password, password)) return true;
  }
  for (const AreaEntry& area : site.areaList) {
    if (!area.password.empty() && samePassword(area.password, password)) return true;
  }
  return false;
}
