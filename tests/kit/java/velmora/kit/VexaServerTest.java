package velmora.kit;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashSet;
import java.util.Set;
import org.junit.After;
import org.junit.AfterClass;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/** The advanced edition's bindings with a client on the stand-in order server. */
public class VexaServerTest {
  private static final int BATCH = 0x8200;
  private static final int ORDER = 0x8400;
  private static final int FRAME = 0x8500;

  private static KitFolders server;
  private static OrderServer orderServer;
  private final Vexa vexa = new Vexa();
  private KitFolders folders;

  @BeforeClass
  public static void startServer() throws Exception {
    server = new KitFolders().only42();
    orderServer = new OrderServer(server.dir("Server"), server.dir("Version"), "RI bn 500000",
        "RI id 700", "RI or 900", "RW 11 12 13");
  }

  @AfterClass
  public static void stopServer() throws Exception {
    assertTrue(orderServer.stop());
    server.close();
  }

  @Before
  public void setUp() throws Exception {
    assertEquals(0, vexa.dllReset());
    folders = new KitFolders().only42();
    folders.configure(vexa, orderServer.port);
    assertEquals(0, vexa.dllInit(true));
  }

  @After
  public void tearDown() throws Exception {
    assertEquals(0, vexa.dllReset());
    folders.close();
  }

  private int create(int code) {
    assertEquals(0, code);
    return Vexa.m_outHandle;
  }

  private int newBatch() {
    return create(vexa.dllCreateBasicBatch());
  }

  @Test
  public void aBatchBuiltInJavaReachesTheServer() throws Exception {
    int batch = newBatch();
    assertEquals(0, vexa.dllGetAttyString(batch, 11));
    String number = Vexa.m_outString;
    int order = create(vexa.dllCreateBasicOrder(batch));
    int frame = create(vexa.dllCreateBasicFrame(order));
    assertEquals(0, vexa.dllCreateBasicBatchWork(batch, 1));
    int workNumber = Vexa.m_outInt;
    int batchWork = Vexa.m_outHandle;
    int orderWork = create(vexa.dllCreateBasicOrderWork(order, 1, workNumber));
    int frameWork = create(vexa.dllCreateBasicFrameWork(frame, 1, workNumber));
    int event = create(vexa.dllCreateBasicOrderEvent(order, 1));
    assertEquals(5, new HashSet<>(java.util.List.of(batch, order, frame, batchWork, orderWork)).size());
    assertEquals(0, vexa.dllGetRecordID(event));
    assertEquals(0x8007, Vexa.m_outInt);

    // Both text widths: an 8-bit order reference and wide backprint text beyond Latin-1.
    assertEquals(0, vexa.dllSetAttyString(order, 341, "Order 4711 Ärger", 0));
    String backprint = "Rücken 写真 Ωμέγα \uD83D\uDCF7";
    assertEquals(0, vexa.dllSetAttyString(frameWork, 91, backprint, 0));
    assertEquals(0, vexa.dllSetAttyInt(frameWork, 40, 1503, 0));
    assertEquals(0, vexa.dllSetAttyBool(batch, 87, true, 0));
    assertEquals(0, vexa.dllGetAttyString(order, 341));
    assertEquals("Order 4711 Ärger", Vexa.m_outString);
    assertEquals(0, vexa.dllGetAttyString(frameWork, 91));
    assertEquals(backprint, Vexa.m_outString);
    assertEquals(0, vexa.dllGetAttyInt(frameWork, 40));
    assertEquals(1503, Vexa.m_outInt);
    assertEquals(0, vexa.dllGetAttyBool(batch, 87));
    assertTrue(Vexa.m_outBool);
    assertEquals(0, vexa.dllGetAttyList(frameWork));
    assertTrue(java.util.Arrays.stream(Vexa.m_outIntArray).anyMatch(id -> id == 91));
    assertNotEquals(0, vexa.dllSetAttyInt(frameWork, 40, 70000, 0));

    byte[] picture = new byte[70000];
    for (int i = 0; i < picture.length; ++i) picture[i] = (byte) (i * 31 % 251);
    assertEquals(0, vexa.dllAddImage(frame, folders.source("page.jpg", picture), 48, 1, ""));
    String reference = Vexa.m_outString;
    assertTrue(reference, reference.startsWith("VRK://"));
    assertEquals(0, vexa.dllSendBatch(batch, true));
    assertFalse(vexa.dllIsHandleValid(batch));

    Path out = orderServer.out;
    assertArrayEquals(picture, Files.readAllBytes(out.resolve("pictures").resolve(reference.substring(6))));
    // The batch as the server received it, read back through the bindings.
    Files.copy(out.resolve("batches").resolve(number + ".b00"), folders.dir("Data").resolve(number + ".b00"));
    assertEquals(0, vexa.dllReadBatchFile(Integer.parseInt(number)));
    int received = Vexa.m_outHandle;
    assertEquals(0, vexa.dllSelectRecords(received, ORDER, 0));
    int receivedOrder = Vexa.m_outHandleList[0];
    assertEquals(0, vexa.dllGetAttyString(receivedOrder, 341));
    assertEquals("Order 4711 Ärger", Vexa.m_outString);
    assertEquals(0, vexa.dllSelectRecords(receivedOrder, FRAME, 0));
    assertEquals(0, vexa.dllSelectRecords(Vexa.m_outHandleList[0], 0x8005, 0));
    int receivedWork = Vexa.m_outHandleList[0];
    assertEquals(0, vexa.dllGetAttyString(receivedWork, 91));
    assertEquals(backprint, Vexa.m_outString);
    assertEquals(0, vexa.dllGetAttyInt(receivedWork, 40));
    assertEquals(1503, Vexa.m_outInt);
    assertTrue(orderServer.messages().contains(" BD "));
  }

  @Test
  public void parentsRootsAndVersions() {
    int batch = newBatch();
    int order = create(vexa.dllCreateBasicOrder(batch));
    int frame = create(vexa.dllCreateBasicFrame(order));
    Vexa.m_outHandle = -7;
    assertEquals(10031, vexa.dllGetParent(batch));
    assertEquals(-7, Vexa.m_outHandle);
    assertEquals(0, vexa.dllGetParent(frame));
    assertEquals(order, Vexa.m_outHandle);
    assertEquals(0, vexa.dllGetBatch(frame));
    assertEquals(batch, Vexa.m_outHandle);
    assertEquals(0, vexa.dllGetRecordID(order));
    assertEquals(ORDER, Vexa.m_outInt);
    assertEquals(0, vexa.dllGetVexaVersion(batch));
    assertEquals(262146, Vexa.m_outInt);
    assertEquals(0, vexa.dllSelectRecords(order, FRAME, 0));
    assertArrayEquals(new int[] {frame}, Vexa.m_outHandleList);
    assertEquals(0, vexa.dllCloseBatch(batch));
    assertFalse(vexa.dllIsHandleValid(frame));
    assertNotEquals(0, vexa.dllCloseBatch(batch));
  }

  @Test
  public void saveAsChoosesTheFormByTheLastDot() throws Exception {
    int batch = newBatch();
    create(vexa.dllCreateBasicOrder(batch));
    Path send = folders.dir("Send");
    assertEquals(0, vexa.dllSaveBatchFileAs(batch, send.resolve("upper.XML").toString()));
    assertEquals(0, vexa.dllSaveBatchFileAs(batch, send.resolve("plain.bin").toString()));
    Path dotted = Files.createDirectories(send.resolve("v1.2"));
    assertEquals(0, vexa.dllSaveBatchFileAs(batch, dotted.resolve("nodot").toString()));
    String xml = Files.readString(send.resolve("upper.XML"), StandardCharsets.ISO_8859_1);
    assertTrue(xml, xml.trim().startsWith("<"));
    // The storage completes the extensionless name as a binary batch file.
    assertArrayEquals(Files.readAllBytes(send.resolve("plain.bin")), Files.readAllBytes(dotted.resolve("nodot.b00")));
  }

  @Test
  public void savedBatchesAreReadBackFromTheDataFolder() throws Exception {
    int batch = newBatch();
    create(vexa.dllCreateBasicOrder(batch));
    assertEquals(0, vexa.dllGetAttyString(batch, 11));
    int number = Integer.parseInt(Vexa.m_outString);
    assertEquals(0, vexa.dllSaveBatchFile(batch));
    Files.writeString(folders.dir("Data").resolve("junk.b00"), "no batch");
    assertEquals(0, vexa.dllReadAllBatchFiles());
    assertEquals(1, Vexa.m_outHandleList.length);
    int read = Vexa.m_outHandleList[0];
    assertNotEquals(batch, read);
    assertEquals(0, vexa.dllGetRecordID(read));
    assertEquals(BATCH, Vexa.m_outInt);
    assertEquals(0, vexa.dllReadBatchFile(number));
    assertEquals(0, vexa.dllGetAttyString(Vexa.m_outHandle, 11));
    assertEquals(number, Integer.parseInt(Vexa.m_outString));
  }

  @Test
  public void requestImagesChecksTheBatchFirst() {
    int batch = newBatch();
    int order = create(vexa.dllCreateBasicOrder(batch));
    String[] keep = {"keep"};
    Vexa.m_outStringArray = keep;
    assertEquals(0, vexa.dllRequestImages(batch, false, false));
    assertSame(keep, Vexa.m_outStringArray);
    assertEquals(10060, vexa.dllRequestImages(order, false, false));
    assertEquals(10060, vexa.dllRequestImages(order, true, true));
  }

  @Test
  public void requestImagesFetchesThePicturesOfTheFrames() throws Exception {
    int batch = newBatch();
    int frame = create(vexa.dllCreateBasicFrame(create(vexa.dllCreateBasicOrder(batch))));
    byte[] picture = "picture bytes".getBytes(StandardCharsets.US_ASCII);
    assertEquals(0, vexa.dllAddImage(frame, folders.source("p.jpg", picture), 48, 1, ""));
    String reference = Vexa.m_outString;
    assertEquals(0, vexa.dllSendImage(reference, true));
    assertEquals(0, vexa.dllRequestImages(batch, true, false));
    assertEquals(1, Vexa.m_outStringArray.length);
    assertArrayEquals(picture, Files.readAllBytes(Path.of(Vexa.m_outStringArray[0].replace('\\', '/'))));
  }

  private String lastRequest(String key) throws Exception {
    String last = null;
    for (String line : orderServer.messages().split("\n"))
      if (line.matches("[0-9]+ " + key + "( .*)?")) last = line;
    return last;
  }

  @Test
  public void requestBatchPassesOnlyTheKeysGiven() throws Exception {
    assertNotEquals(0, vexa.dllRequestBatchByFID(null, "424242"));
    String byFilm = lastRequest("RB");
    assertTrue(byFilm, byFilm.contains("fn=424242") && !byFilm.contains(" bn="));
    assertNotEquals(0, vexa.dllRequestBatchByFID(0, "434343"));
    String byZero = lastRequest("RB");
    assertTrue(byZero, byZero.contains("fn=434343") && !byZero.contains(" bn="));
    assertNotEquals(0, vexa.dllRequestBatchByFID(123456, ""));
    String byNumber = lastRequest("RB");
    assertTrue(byNumber, byNumber.contains(" bn=123456") && !byNumber.contains(" fn="));
    assertNotEquals(0, vexa.dllRequestBatchByFID(null, ""));
    String byNothing = lastRequest("RB");
    assertTrue(byNothing, !byNothing.contains(" bn=") && !byNothing.contains(" fn=") && !byNothing.contains(" wt="));
    assertNotEquals(0, vexa.dllRequestBatch(null, 3));
    String byType = lastRequest("RB");
    assertTrue(byType, byType.contains(" wt=3") && !byType.contains(" bn="));
  }

  @Test
  public void numbersAndIdentifiersFromTheServer() {
    assertEquals(0, vexa.dllRequestBatchNumber());
    assertTrue(Vexa.m_outInt >= 500000);
    assertEquals(0, vexa.dllRequestImageID());
    assertFalse(Vexa.m_outString.isEmpty());
    assertEquals(0, vexa.dllRequestOrderID());
    assertFalse(Vexa.m_outString.isEmpty());
    assertEquals(0, vexa.dllRequestBatchesByWorkType(1));
    assertArrayEquals(new int[] {11, 12, 13}, Vexa.m_outIntArray);
    assertEquals(0, vexa.dllGetLastCommError());
  }

  @Test
  public void manyRecordsGetDistinctNumbersThatRoundTrip() {
    int batch = newBatch();
    assertEquals(0, vexa.dllGetAttyString(batch, 11));
    int number = Integer.parseInt(Vexa.m_outString);
    int order = create(vexa.dllCreateBasicOrder(batch));
    for (int f = 0; f < 1000; ++f) create(vexa.dllCreateBasicFrame(order));
    assertEquals(0, vexa.dllSaveBatchFile(batch));

    // Every read of the file makes a new record tree: 100,000 frames cross to Java.
    Set<Integer> seen = new HashSet<>();
    int[] firstOrders = new int[2];
    for (int copy = 0; copy < 100; ++copy) {
      int read = create(vexa.dllReadBatchFile(number));
      assertEquals(0, vexa.dllSelectRecords(read, ORDER, 0));
      int readOrder = Vexa.m_outHandleList[0];
      if (copy < 2) firstOrders[copy] = readOrder;
      assertEquals(0, vexa.dllSelectRecords(readOrder, FRAME, 0));
      int[] frames = Vexa.m_outHandleList;
      assertEquals(1000, frames.length);
      for (int frame : frames) assertTrue(seen.add(frame));
      assertEquals(0, vexa.dllSelectRecords(readOrder, FRAME, 0));
      assertArrayEquals(frames, Vexa.m_outHandleList);
      assertEquals(0, vexa.dllGetParent(frames[copy * 7]));
      assertEquals(readOrder, Vexa.m_outHandle);
    }
    assertEquals(100000, seen.size());

    int gone = firstOrders[0];
    assertEquals(0, vexa.dllDeleteRecord(gone));
    assertFalse(vexa.dllIsHandleValid(gone));
    for (int i = 0; i < 10; ++i) assertNotEquals(gone, create(vexa.dllCreateBasicOrder(batch)));
    assertFalse(vexa.dllIsHandleValid(gone));
    assertEquals(10031, vexa.dllGetRecordID(gone));
    assertTrue(vexa.dllIsHandleValid(firstOrders[1]));
  }
}
