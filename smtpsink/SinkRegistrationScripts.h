#pragma once
// The registry scripts of the sink library: its application id, and its class with both ProgIDs.
// %MODULE% is the library's full path, %APPID% its application id.

inline constexpr const char* kAppIdScript = R"(
HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'VYRDisclaimerSMTPSink'
        'VYRDisclaimerSMTPSink.so'
        {
            val AppID = s '%APPID%'
        }
    }
}
)";

inline constexpr const char* kSMTPEventSinkScript = R"(
HKCR
{
    VYRDisclaimerSMTPSink.SMTPEventSink.1 = s 'SMTPEventSink Class'
    {
        CLSID = s '{1BD56A72-769C-4E1E-97F0-D58FCE29B87A}'
    }
    VYRDisclaimerSMTPSink.SMTPEventSink = s 'SMTPEventSink Class'
    {
        CLSID = s '{1BD56A72-769C-4E1E-97F0-D58FCE29B87A}'
        CurVer = s 'VYRDisclaimerSMTPSink.SMTPEventSink.1'
    }
    NoRemove CLSID
    {
        ForceRemove {1BD56A72-769C-4E1E-97F0-D58FCE29B87A} = s 'SMTPEventSink Class'
        {
            ProgID = s 'VYRDisclaimerSMTPSink.SMTPEventSink.1'
            VersionIndependentProgID = s 'VYRDisclaimerSMTPSink.SMTPEventSink'
            ForceRemove Programmable
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Free'
            }
            TypeLib = s '{2E4D3125-6E70-4A32-BAB0-2C05B8B64CED}'
            val AppID = s '%APPID%'
        }
    }
}
)";
