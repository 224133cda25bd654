// The processor probe: feature flags read once at start-up from CPUID.
#pragma once

#include <cstdint>
#include <vector>

// One byte per feature, 1 when present; all 0 when the processor has no CPUID instruction.
extern uint8_t g_CpuHasMmx;        // leaf 1 EDX bit 23
extern uint8_t g_CpuHasSse;        // leaf 1 EDX bit 25
extern uint8_t g_CpuHasSse2;       // leaf 1 EDX bit 26
extern uint8_t g_CpuHasSse3;       // leaf 1 ECX bit 0
extern uint8_t g_CpuHasSsse3;      // leaf 1 ECX bit 9
extern uint8_t g_CpuHasSse41;      // leaf 1 ECX bit 19
extern uint8_t g_CpuHasSse42;      // leaf 1 ECX bit 20
extern uint8_t g_CpuHas3DNow;      // leaf 0x80000001 EDX bit 31
extern uint8_t g_CpuHas3DNowExt;   // leaf 0x80000001 EDX bit 30
extern uint8_t g_CpuHasSse4a;      // leaf 0x80000001 ECX bit 6
extern uint8_t g_CpuHasXop;        // leaf 0x80000001 ECX bit 11
// AVX2 usable: leaf 7 EBX bit 5, with AVX (leaf 1 ECX bit 28) and the system saving the YMM registers (leaf 1 ECX
// bit 27 OSXSAVE, XCR0 bits 1 and 2). It chooses how the kernels are carried out, never which set they follow.
extern uint8_t g_CpuHasAvx2;

// 1 when the ID bit (bit 21) of EFLAGS can be toggled.
int CpuidAvailable();

// Reads the leaves into the flags: leaf 1 only when leaf 0 reports a maximum leaf above 0, leaf 7 only when it
// reports 7 or more, leaf 0x80000001 only when leaf 0x80000000 reports more than 0x80000000.
void ProbeCpuFeatures();

// Test hook: a processor to probe instead of this one. Leaves not listed read as zeros.
struct CpuidLeafValues {
  uint32_t leaf;
  uint32_t eax, ebx, ecx, edx;
};
struct FakeCpuid {
  bool hasCpuid = true;
  std::vector<CpuidLeafValues> leaves;
  uint64_t xcr0 = 0;
};
// The fake is copied; null returns to the real processor.
void SetFakeCpuidForTests(const FakeCpuid* fake);
