# SPDX-License-Identifier: Apache-2.0
# Run after every USB test: fails when one of them left its umockdev testbed behind in the
# tests' temporary directory DIR, then removes DIR.
file(GLOB left RELATIVE "${DIR}" "${DIR}/umockdev.*")
file(REMOVE_RECURSE "${DIR}")
if(left)
  list(LENGTH left count)
  message(FATAL_ERROR "${count} umockdev testbed(s) left behind by the USB tests: ${left}")
endif()
