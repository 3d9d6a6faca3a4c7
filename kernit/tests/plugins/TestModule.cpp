// A connection module for the tests. It has no "WriteToIO".

extern "C" {

int CreateInfInstance() { return 1; }
int DeleteInfInstance() { return 2; }
int ReadFromIO() { return 4; }

}

extern "C" {

long DllRegisterServer() { return 0; }
long DllUnregisterServer() { return 0; }

}
