// QRS_ALWAYS_INLINE, after a lambda's parameters or before a function:
// inline it wherever it is called, for the few loops where the compiler
// would rather call it and every call costs.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define QRS_ALWAYS_INLINE __attribute__((always_inline))
#else
#define QRS_ALWAYS_INLINE
#endif
