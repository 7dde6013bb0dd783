// Offsets of the performance object's texts from the library's first indexes.
#define HTTP_SERVER_OBJECT 0
#define REQUESTS 2
#define REQUEST_MS 4
#define REQUESTS_PER_SEC 6
#define REQUEST_MS_PER_SEC 8
#define MS_PER_REQUEST 10
#define BYTES_SENT 12
#define BYTES_READ 14
#define CONNECTIONS 16
#define BUSY_THREADS 18
#define THREADS 20
#define ERROR_RESPONSES 22
