// The message table of the administration service's event source.
#include "platmessage.h"

extern "C" __attribute__((visibility("default"))) const pyxplat::MessageEntry pyx_message_table[] = {
    {0x40020002u, "ORVO HV AdminServer\r\nsvcwarden stop recieved\r\n"},
    {0x40020005u, "ORVO HV AdminServer\r\nAdminServer started with command line : %1\r\n"},
    {0x40020006u, "ORVO HV AdminServer\r\nHalvane Administration Server started on port %1\r\n"},
    {0x40020008u, "ORVO HV AdminServer\r\nHalvane Administration Server restarting immediately\r\n"},
    {0x4002000bu, "ORVO HV AdminServer\r\nHalvane Administration Server stopped cleanly\r\n"},
    {0x4002000fu, "ORVO HV AdminServer\r\nStopping svcwarden...\r\n"},
    {0x40020010u, "ORVO HV AdminServer\r\nHalvane Administration server is shutting down\r\n"},
    {0xc0020001u,
     "ORVO HV AdminServer\r\nFailed to open/validate the properties file %1 Error: %2\r\n"},
    {0xc0020003u, "ORVO HV AdminServer\r\nCould not create socket %1\r\n"},
    {0xc0020004u, "ORVO HV AdminServer\r\nCould not bind socket %1\r\n"},
    {0xc0020007u,
     "ORVO HV AdminServer\r\nService timed out waiting for Halvane Administration Server to "
     "start\r\n"},
    {0xc0020009u,
     "ORVO HV AdminServer\r\nHalvane Administration Server exited with exitcode %1 restarting\r\n"},
    {0xc002000au,
     "ORVO HV AdminServer\r\nUnable to start Halvane Administration Server in 3 tries, service "
     "exiting\r\n"},
    {0xc002000cu,
     "ORVO HV AdminServer\r\nHalvane Administration Server has detected an inconsistent "
     "configuration service exiting\r\n"},
    {0xc002000du, "ORVO HV AdminServer\r\nInvalid socket %1\r\n"},
    {0xc002000eu, "ORVO HV AdminServer\r\nConnect on socket %1\r\n"},
    {0xc0020011u, "ORVO HV AdminServer\r\nFailed to register service control handler : %1\r\n"},
    {0, nullptr},
};
