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
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.IntSupplier;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/** The function interface's bindings, against the stand-in order server where they need one. */
public class LinkwellTest {
  private static final int LONG_TEXT = 30002;
  private final Linkwell lw = new Linkwell();
  private KitFolders folders;
  private OrderServer server;

  @Before
  public void setUp() throws Exception {
    lw.dllStopLW();
    folders = new KitFolders();
    folders.addDefinition(LONG_TEXT + "\t\"JavaLongText\"\tucs\t8192\t-\t-");
  }

  @After
  public void tearDown() throws Exception {
    lw.dllStopLW();
    if (server != null) assertTrue(server.stop());
    folders.close();
  }

  private void start(String... answers) throws Exception {
    server = new OrderServer(folders.dir("Server"), folders.dir("Version"), answers);
    folders.configure(lw, server.port);
    assertEquals(0, lw.dllStartLW());
  }

  private int handle(int code) {
    assertEquals(0, code);
    return Linkwell.m_outHandle;
  }

  private int newBatch() {
    return handle(lw.dllCreateBatch(0, 3, 0));
  }

  private String picture(String name, byte[] bytes) throws Exception {
    return folders.source(name, bytes);
  }

  /** Every method that needs a started interface, with arguments it would otherwise take. */
  private Map<String, IntSupplier> startedCalls() {
    Map<String, IntSupplier> m = new LinkedHashMap<>();
    m.put("dllRequestBatchNumbers", () -> lw.dllRequestBatchNumbers(1, 10));
    m.put("dllGetLocalBatchNumbers", () -> lw.dllGetLocalBatchNumbers(10));
    m.put("dllLoadLocalBatch", () -> lw.dllLoadLocalBatch(123456));
    m.put("dllRequestBatchDN", () -> lw.dllRequestBatchDN(4711));
    m.put("dllRequestBatchBN", () -> lw.dllRequestBatchBN(123456));
    m.put("dllRequestBatchOID", () -> lw.dllRequestBatchOID(5));
    m.put("dllRequestBatchWT", () -> lw.dllRequestBatchWT(1));
    m.put("dllRequestBatchWTEx", () -> lw.dllRequestBatchWTEx(1, 3));
    m.put("dllSaveBatch", () -> lw.dllSaveBatch(1));
    m.put("dllSaveBatchAs", () -> lw.dllSaveBatchAs(1, folders.path("Send") + "/b.b00", 0));
    m.put("dllSendBatch", () -> lw.dllSendBatch(1));
    m.put("dllCreateBatch", () -> lw.dllCreateBatch(0, 3, 0));
    m.put("dllDestroyBatch", () -> lw.dllDestroyBatch(1));
    m.put("dllUnrequestBatch", () -> lw.dllUnrequestBatch(1));
    m.put("dllGetImage", () -> lw.dllGetImage(1));
    m.put("dllGetThumbnail", () -> lw.dllGetThumbnail(1));
    m.put("dllAddImage", () -> lw.dllAddImage(1, folders.path("Source") + "/p.jpg", "", "", "VRK://", 4, false));
    m.put("dllRemoveImage", () -> lw.dllRemoveImage(1, false, 2));
    m.put("dllSendImage", () -> lw.dllSendImage(1));
    m.put("dllGetJobList", () -> lw.dllGetJobList(1, 1));
    m.put("dllGetJobImageList", () -> lw.dllGetJobImageList(1));
    m.put("dllAddOrderJob", () -> lw.dllAddOrderJob(1, 1, 3, 1024, 1));
    m.put("dllAddImageJob", () -> lw.dllAddImageJob(1, 1, 3, 1024, 1));
    m.put("dllRemoveJob", () -> lw.dllRemoveJob(1));
    m.put("dllFinishJob", () -> lw.dllFinishJob(1));
    m.put("dllGetBatchEventList", () -> lw.dllGetBatchEventList(1));
    m.put("dllGetOrderEventList", () -> lw.dllGetOrderEventList(1));
    m.put("dllAddBatchEvent", () -> lw.dllAddBatchEvent(1, 1, "E1", "text"));
    m.put("dllAddOrderEvent", () -> lw.dllAddOrderEvent(1, 1, "E1", "text"));
    String[] kinds = {"Batch", "Order", "Image", "Job", "Event"};
    for (String kind : kinds) {
      m.put("dllGet" + kind + "AttyInt", () -> attyCall("Get", kind, "Int"));
      m.put("dllGet" + kind + "AttyBool", () -> attyCall("Get", kind, "Bool"));
      m.put("dllGet" + kind + "AttyStr", () -> attyCall("Get", kind, "Str"));
      m.put("dllSet" + kind + "AttyInt", () -> attyCall("Set", kind, "Int"));
      m.put("dllSet" + kind + "AttyBool", () -> attyCall("Set", kind, "Bool"));
      m.put("dllSet" + kind + "AttyStr", () -> attyCall("Set", kind, "Str"));
    }
    return m;
  }

  private int attyCall(String direction, String kind, String form) {
    try {
      String name = "dll" + direction + kind + "Atty" + form;
      if (direction.equals("Get"))
        return (int) Linkwell.class.getMethod(name, int.class, int.class).invoke(lw, 1, 40);
      Class<?> type = form.equals("Int") ? int.class : form.equals("Bool") ? boolean.class : String.class;
      Object value = form.equals("Int") ? (Object) 1 : form.equals("Bool") ? (Object) true : "x";
      return (int) Linkwell.class.getMethod(name, int.class, int.class, type).invoke(lw, 1, 40, value);
    } catch (ReflectiveOperationException e) {
      throw new AssertionError(e);
    }
  }

  @Test
  public void everyMethodBeforeStartAnswersNotStarted() {
    Map<String, Integer> expected = new LinkedHashMap<>();
    for (String name : startedCalls().keySet()) expected.put(name, 4);
    // Answers of the functions' own order of checks: a bad handle before the start check.
    expected.put("dllRequestBatchNumbers", 2);
    for (String form : new String[] {"Int", "Bool", "Str"}) {
      expected.put("dllSetBatchAtty" + form, 100);
      expected.put("dllSetOrderAtty" + form, 100);
      expected.put("dllSetImageAtty" + form, 600);
      expected.put("dllSetJobAtty" + form, 300);
      expected.put("dllGetEventAtty" + form, 200);
      expected.put("dllSetEventAtty" + form, 200);
    }
    for (Map.Entry<String, IntSupplier> call : startedCalls().entrySet())
      assertEquals(call.getKey(), (int) expected.get(call.getKey()), call.getValue().getAsInt());

    // The out-fields are written also after a failed call.
    Linkwell.m_outString = "keep";
    assertEquals(4, lw.dllGetImage(1));
    assertEquals("", Linkwell.m_outString);
    Linkwell.m_outHandle = -7;
    assertEquals(4, lw.dllCreateBatch(0, 3, 0));
    assertEquals(0, Linkwell.m_outHandle);
    Linkwell.m_outIntArray = new int[] {-7};
    assertEquals(4, lw.dllGetJobList(1, 1));
    assertArrayEquals(new int[0], Linkwell.m_outIntArray);
    Linkwell.m_outInt = -7;
    Linkwell.m_outBool = -7;
    assertEquals(4, lw.dllGetBatchAttyInt(1, 40));
    assertEquals(4, lw.dllGetBatchAttyBool(1, 87));
    assertEquals(0, Linkwell.m_outInt);
    assertEquals(0, Linkwell.m_outBool);
  }

  @Test
  public void anImageWithoutThumbnailDirectoryAndScheme() throws Exception {
    start("RI bn 500000");
    int batch = newBatch();
    int image = handle(lw.dllAddImage(batch, picture("page.jpg", new byte[] {1, 2, 3}), "", "", "", 4, false));
    assertNotEquals(0, image);
    assertEquals(0, lw.dllGetImageAttyStr(image, 48));
    String reference = Linkwell.m_outString;
    assertFalse(reference, reference.isEmpty() || reference.contains("://") || reference.contains("\\"));
    Linkwell.m_outString = "keep";
    assertNotEquals(0, lw.dllGetThumbnail(image));
    assertEquals("", Linkwell.m_outString);
  }

  private static String workList(int count) {
    StringBuilder line = new StringBuilder("RW");
    for (int i = 0; i < count; ++i) line.append(' ').append(200000 + i);
    return line.toString();
  }

  @Test
  public void requestBatchNumbersAsksForAtMost256() throws Exception {
    start("RI bn 500000", workList(256));
    assertEquals(0, lw.dllRequestBatchNumbers(1, 1000));
    assertEquals(256, Linkwell.m_outIntArray.length);
    assertEquals(200255, Linkwell.m_outIntArray[255]);
    assertEquals(2, lw.dllRequestBatchNumbers(1, 255));
    assertArrayEquals(new int[0], Linkwell.m_outIntArray);
    assertEquals(2, lw.dllRequestBatchNumbers(1, -5));
    assertArrayEquals(new int[0], Linkwell.m_outIntArray);
  }

  @Test
  public void moreNumbersThanTheBufferHoldsGiveAnEmptyArray() throws Exception {
    start("RI bn 500000", workList(257));
    Linkwell.m_outIntArray = new int[] {-7};
    assertEquals(2, lw.dllRequestBatchNumbers(1, 1000));
    assertArrayEquals(new int[0], Linkwell.m_outIntArray);
  }

  @Test
  public void getImageOnAStoppedInterface() throws Exception {
    start("RI bn 500000");
    int image = handle(lw.dllAddImage(newBatch(), picture("p.jpg", new byte[] {1}), "", "", "VRK://", 4, false));
    assertEquals(0, lw.dllStopLW());
    Linkwell.m_outString = "keep";
    assertEquals(4, lw.dllGetImage(image));
    assertEquals("", Linkwell.m_outString);
  }

  @Test
  public void attributesOfEveryForm() throws Exception {
    start("RI bn 500000");
    int batch = newBatch();
    assertEquals(0, lw.dllSetBatchAttyBool(batch, 87, true));
    assertEquals(0, lw.dllGetBatchAttyBool(batch, 87));
    assertEquals(1, Linkwell.m_outBool);
    assertEquals(0, lw.dllGetBatchAttyInt(batch, 87));
    assertEquals(1, Linkwell.m_outInt);
    assertEquals(0, lw.dllSetBatchAttyBool(batch, 87, false));
    assertEquals(0, lw.dllGetBatchAttyBool(batch, 87));
    assertEquals(0, Linkwell.m_outBool);

    String text = "Rücken 写真 Ωμέγα";
    assertEquals(0, lw.dllSetOrderAttyStr(batch, 69, text));
    assertEquals(0, lw.dllGetOrderAttyStr(batch, 69));
    assertEquals(text, Linkwell.m_outString);

    String fits = "x".repeat(2047);
    assertEquals(0, lw.dllSetBatchAttyStr(batch, LONG_TEXT, fits));
    assertEquals(0, lw.dllGetBatchAttyStr(batch, LONG_TEXT));
    assertEquals(fits, Linkwell.m_outString);
    assertEquals(0, lw.dllSetBatchAttyStr(batch, LONG_TEXT, fits + "y"));
    Linkwell.m_outString = "keep";
    assertEquals(6, lw.dllGetBatchAttyStr(batch, LONG_TEXT));
    assertEquals("", Linkwell.m_outString);
  }

  @Test
  public void handlesOfGoneBatchesAreRefused() throws Exception {
    start("RI bn 500000");
    int sent = newBatch();
    int destroyed = newBatch();
    assertNotEquals(sent, destroyed);
    assertEquals(0, lw.dllSendBatch(sent));
    assertEquals(100, lw.dllGetBatchAttyInt(sent, 11));
    assertEquals(100, lw.dllSendBatch(sent));
    assertEquals(0, lw.dllDestroyBatch(destroyed));
    for (int i = 0; i < 5; ++i) assertNotEquals(destroyed, newBatch());
    assertEquals(100, lw.dllGetBatchAttyInt(destroyed, 11));
    assertEquals(100, lw.dllGetBatchAttyInt(987654, 11));
    assertEquals(0, lw.dllGetLocalBatchNumbers(100));
    assertEquals(5, Linkwell.m_outIntArray.length);
  }

  @Test
  public void anOrderTravelsToTheServer() throws Exception {
    server = new OrderServer(folders.dir("Server"), folders.dir("Version"));
    assertEquals(0, lw.dllCheckConnection("127.0.0.1", server.port, 3));
    folders.configure(lw, server.port);
    assertEquals(0, lw.dllStartLW());
    int batch = newBatch();
    assertEquals(0, lw.dllGetBatchAttyStr(batch, 11));
    String number = Linkwell.m_outString;
    assertEquals(0, lw.dllSetOrderAttyStr(batch, 341, "Order 4711"));
    assertEquals(0, lw.dllSetOrderAttyInt(batch, 11015, 1));

    Map<String, byte[]> pages = new LinkedHashMap<>();
    List<Integer> jobs = new ArrayList<>();
    for (int page = 1; page <= 3; ++page) {
      byte[] bytes = new byte[65536 + page * 1000];
      for (int i = 0; i < bytes.length; ++i) bytes[i] = (byte) ((i * 31 + page * 7) % 251);
      int image = handle(lw.dllAddImage(batch, picture("page" + page + ".jpg", bytes), "", "", "VRK://", 4, false));
      assertEquals(0, lw.dllGetImageAttyStr(image, 48));
      String reference = Linkwell.m_outString;
      assertTrue(reference, reference.startsWith("VRK://"));
      pages.put(reference.substring(6), bytes);
      int job = handle(lw.dllAddImageJob(image, 1, 3, 1024, 1));
      jobs.add(job);
      assertEquals(0, lw.dllSetJobAttyInt(job, 40, 1500 + page));
      assertEquals(0, lw.dllSetJobAttyStr(job, 91, "Back " + page));
      assertEquals(0, lw.dllGetJobImageList(job));
      assertArrayEquals(new int[] {image}, Linkwell.m_outIntArray);
      assertEquals(0, lw.dllSendImage(image));
    }
    assertEquals(0, lw.dllGetJobList(batch, 1));
    assertEquals(jobs.size(), Linkwell.m_outIntArray.length);
    assertEquals(0, lw.dllGetBatchEventList(batch));
    assertTrue(Linkwell.m_outIntArray.length > 0);
    assertEquals(0, lw.dllSendBatch(batch));
    assertEquals(0, lw.dllStopLW());
    assertTrue(server.stop());

    Path out = server.out;
    for (Map.Entry<String, byte[]> page : pages.entrySet())
      assertArrayEquals(page.getKey(), page.getValue(), Files.readAllBytes(out.resolve("pictures").resolve(page.getKey())));
    String dump = Files.readString(out.resolve("batches").resolve(number + ".txt"), StandardCharsets.ISO_8859_1);
    for (String value : new String[] {"Order 4711", "Back 1", "Back 3", "1503"})
      assertTrue(value, dump.contains(value));
    assertTrue(Files.exists(out.resolve("batches").resolve(number + ".b00")));
    String messages = server.messages();
    for (String key : new String[] {" ER", " PD", " BD", " RI"}) assertTrue(key, messages.contains(key));
  }
}
