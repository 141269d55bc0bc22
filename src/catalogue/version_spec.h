// Package references: a name with an optional version condition, the
// dependency lists built from them, and the trust levels of versions.
#pragma once

#include "catalogue/version_operator.h"

#include <list>
#include <string>

class VersionRef;

// Trust levels with which catalogues classify versions.
enum TrustLevel { TRUST_PREV = 1, TRUST_CURR = 2, TRUST_TEST = 3 };

// No condition operator set.
const int OP_NONE = -1;

// Printed form of an operator ("==", "<", ">", "<=", ">="; "Unknown operator").
const char* operator_text(int op);
// True when a candidate version text meets `op` against `version`.
bool operator_accepts(int op, const std::string& candidate, const std::string& version);

class DependencySpec {
public:
  DependencySpec() = default;
  explicit DependencySpec(const std::string& name) : name_(name) {}

  const std::string& name() const { return name_; }
  int get_operator() const { return operator_; }
  const std::string& version() const { return version_; }

  void set_operator(int op) { operator_ = op; }
  void set_version(const std::string& text) { version_ = text; }

  // No operator, or an empty version: every version of the package qualifies.
  bool has_condition() const { return operator_ != OP_NONE && !version_.empty(); }

  // The name, then " <op> version" when an operator is set.
  std::string text() const;

private:
  std::string name_;
  int operator_ = OP_NONE;
  std::string version_;
};

// The name matches (without regard to case) and the condition, if any,
// holds for the version's text. The empty version only matches a spec
// with an empty name.
bool accepts(const DependencySpec& spec, const VersionRef& version);

// One and-clause: alternatives in catalogue order. Lists keep element
// addresses stable while the builder appends to them.
typedef std::list<DependencySpec> DependencyClause;
typedef std::list<DependencyClause> DependencyList;
