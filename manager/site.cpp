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

const char* resolveAlias(const Site& site, const char* request) {
  for (const AliasEntry& alias : site.aliasList) {
    if (equalsNoCase(alias.name.c_str(), request)) return alias.target.c_str();
  }
  return request;
}
