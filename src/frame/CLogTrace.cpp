/*
 * Takes both texts by value, then moves them in to spare another copy.
 */
#include "frame/CLogTrace.h"

CLogTrace::CLogTrace(KRString first, KRString second, int32_t firstNumber, int32_t secondNumber)
    : m_sFirst(std::move(first)), m_sSecond(std::move(second)), m_nFirst(firstNumber), m_nSecond(secondNumber) {}

CLogTrace::~CLogTrace() = default;
