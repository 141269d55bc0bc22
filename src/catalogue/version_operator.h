// The five comparison operators of a version condition ("pkg (>= 1.0)").
// The values are the operators' codes; any other code is an unknown operator.
#pragma once

enum version_operator {
  OP_EQUAL = 0,
  OP_LESS_THAN = 1,
  OP_GREATER_THAN = 2,
  OP_LESS_OR_EQUAL = 3,
  OP_GREATER_OR_EQUAL = 4,
};
