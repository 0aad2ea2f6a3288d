// HRESULTs and COM error information as readable text; COM error information set from
// an HRESULT or an EXCEPINFO; failures raised as _com_error.
#pragma once

#include "platform/String.h"

#include <comdef.h>

// The module whose message table is the first source of texts; set once at start-up.
void SetErrorMessageModule(HMODULE module);
HMODULE GetErrorMessageModule();

// The info reference passes to the routine, which releases it.
CString& DescribeHResult(CString& out, HRESULT hr, IErrorInfo* info, bool withCode, HMODULE module);
// Takes (and so clears) the thread's error information.
CString& DescribeThreadError(CString& out, HRESULT hr, HMODULE module);
CString& DescribeComError(CString& out, const _com_error& error, bool withCode, HMODULE module);
// NULL texts are written as "(null)".
CString& FormatErrorText(CString& out, HMODULE module, HRESULT hr, bool withCode, bool haveInfo, LPCSTR source,
                         LPCSTR description, LPCSTR helpFile, DWORD helpContext, const GUID& guid,
                         LPCSTR fallback);
// "<source>: <description>" of the error information, else the error's own message.
CString& FormatComError(CString& out, const _com_error& error);
CString& GetComErrorDescription(CString& out, const _com_error& error);

// Message boxes through the process's reporter.
void ShowComError(const _com_error& error);
void ShowHResultError(HRESULT hr);

// A _com_error of hr carrying the thread's error information (taken from the thread).
_com_error MakeComError(HRESULT hr);
// Makes the error's information the thread's; returns a copy of the error.
_com_error PutComErrorInfo(const _com_error& error);
_com_error ComErrorFromExcepInfo(HRESULT hr, const EXCEPINFO* excepInfo, REFIID iid);
HRESULT SetErrorInfoFromExcepInfo(const EXCEPINFO* excepInfo, REFIID iid, HRESULT hr);
// hr must be a failure (else COleException E_FAIL).
HRESULT ReportHResultErrorInfo(REFCLSID clsid, REFIID iid, HRESULT hr, HMODULE module, bool defaultText);
bool FormatHResultMessage(HRESULT hr, HMODULE module, bool defaultText, CString& out);

[[noreturn]] void ThrowComError(HRESULT hr);
void CheckComResult(bool succeeded, HRESULT hr);
void ThrowIfFailed(HRESULT hr);
