// SPDX-License-Identifier: Apache-2.0
// The module's own types, as tsc infers them from its code and JSDoc, must fit its
// declarations: a name, a method or a code that drifts apart fails here.
import * as implementation from "./implementation.js";
import type * as declared from "./zuzarizez";

const module: typeof declared = implementation;
export default module;
